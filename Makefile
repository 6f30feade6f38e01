# EPICS build of the vyxCamlink support module. Without an installation of the card maker's
# framework (KAVEL in configure/RELEASE) it also builds the project's framework layer (kavel/)
# and the simulated card (kavel/sim/) as libraries of their own; with BUILD_IOCS=YES
# (configure/CONFIG_SITE.local) the example IOC in iocs/.
TOP = .
include $(TOP)/configure/CONFIG

DIRS := $(DIRS) $(filter-out $(DIRS), configure)

ifeq ($(KAVEL),)
DIRS := $(DIRS) kavel kavel/sim
kavel_DEPEND_DIRS += configure
kavel/sim_DEPEND_DIRS += kavel
vyxCamlinkApp_DEPEND_DIRS += kavel
endif

DIRS := $(DIRS) $(filter-out $(DIRS), $(wildcard *App))
vyxCamlinkApp_DEPEND_DIRS += configure

ifeq ($(BUILD_IOCS), YES)
DIRS := $(DIRS) $(filter-out $(DIRS), iocs)
iocs_DEPEND_DIRS += vyxCamlinkApp
ifeq ($(KAVEL),)
iocs_DEPEND_DIRS += kavel/sim
endif
endif

include $(TOP)/configure/RULES_TOP
