/* Symbol decoration of the EPICS libraries (GCC, non-Windows).
 * Deliberately without include guard: every inclusion re-defines the macros. */
#undef epicsShareExtern
#undef epicsShareDef
#undef epicsShareClass
#undef epicsShareFunc
#undef epicsShareAPI
#undef READONLY

#define epicsShareExtern __attribute__((visibility("default"))) extern
#define epicsShareDef
#define epicsShareClass __attribute__((visibility("default")))
#define epicsShareFunc __attribute__((visibility("default")))
#define epicsShareAPI
#define READONLY const
