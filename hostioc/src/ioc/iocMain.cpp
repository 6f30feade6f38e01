// The stand-alone IOC: libCom's shell commands and the generated registration, then the
// startup script named on the command line, then the interactive shell until the end of its
// input, as the example IOC of the EPICS build does.
#include "epicsExit.h"
#include "iocsh.h"
#include "libComRegister.h"

extern "C" void hostiocRegisterAll(void);

int main(int argc, char *argv[])
{
    libComRegister();
    hostiocRegisterAll();
    if (argc >= 2)
        iocsh(argv[1]);
    iocsh(nullptr);
    epicsExit(0);
    return 0;
}
