/* A library with the runtime's export names and no runtime behind them. */
#define ZB_BIND(set, name, exp, req)                                                                         \
    void exp(void) {}
#define ZB_ALIAS(set, name, exp, req)
#include "RuntimeEntryPoints.def"
