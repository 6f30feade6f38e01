/* Link type names as database definitions spell them, indexed by link type value. */
#include "link.h"

maplinkType pamaplinkType[LINK_NTYPES] = {
    {"CONSTANT", CONSTANT},   {"PV_LINK", PV_LINK},     {"VME_IO", VME_IO},       {"CAMAC_IO", CAMAC_IO},
    {"AB_IO", AB_IO},         {"GPIB_IO", GPIB_IO},     {"BITBUS_IO", BITBUS_IO}, {"MACRO_LINK", MACRO_LINK},
    {"JSON_LINK", JSON_LINK}, {"PN_LINK", PN_LINK},     {"DB_LINK", DB_LINK},     {"CA_LINK", CA_LINK},
    {"INST_IO", INST_IO},     {"BBGPIB_IO", BBGPIB_IO}, {"RF_IO", RF_IO},         {"VXI_IO", VXI_IO},
};
