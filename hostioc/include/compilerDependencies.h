/* Compiler-specific attribute macros of the EPICS headers (GCC). */
#ifndef INC_compilerDependencies_H
#define INC_compilerDependencies_H

#define EPICS_PRINTF_STYLE(f, a) __attribute__((format(__printf__, f, a)))
#define EPICS_DEPRECATED __attribute__((deprecated))

#endif /* INC_compilerDependencies_H */
