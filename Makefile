# EPICS build of the vyxCamlink support module.
TOP = .
include $(TOP)/configure/CONFIG

DIRS := $(DIRS) $(filter-out $(DIRS), configure)
DIRS := $(DIRS) $(filter-out $(DIRS), $(wildcard *App))
vyxCamlinkApp_DEPEND_DIRS += configure

ifeq ($(BUILD_IOCS), YES)
DIRS := $(DIRS) $(filter-out $(DIRS), iocs)
iocs_DEPEND_DIRS += vyxCamlinkApp
endif

include $(TOP)/configure/RULES_TOP
