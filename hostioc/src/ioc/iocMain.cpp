// The stand-alone IOC: libCom's shell commands and the generated registration, then the
// startup script named on the command line, then an interactive shell on a terminal.
#include <unistd.h>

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
    if (isatty(STDIN_FILENO))
        iocsh(nullptr);
    epicsExit(0);
    return 0;
}
