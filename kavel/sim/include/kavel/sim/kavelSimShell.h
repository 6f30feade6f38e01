// The simulated card's IOC shell command, callable from C++ too.
#ifndef KAVEL_SIM_KAVEL_SIM_SHELL_H
#define KAVEL_SIM_KAVEL_SIM_SHELL_H

// Sets one setting or fault of the card of board ("help" lists them); lane -1 means every
// lane for the settings of a lane. Returns 0, or -1 after a message.
extern "C" int SetKavelSim(int board, int lane, const char *setting, const char *value);

#endif
