#!../../bin/linux-x86_64/vyxCamlinkApp
# Example IOC of the vyxCamlink module: board 0 brought up, a camera port and its serial port
# on lane 0, ADCore's standard array and TIFF plugins, the module's register, PLL and shutter
# databases, an asyn record on the serial port; lane 0's images flow once iocInit is done.
# Without the card maker's framework the card is the simulated one.

< envPaths
# TIFF and SIM: "" or "#", set by the build (WITH_TIFF, KAVEL).
< siteSwitches.cmd

errlogInit(20000)

epicsEnvSet("PREFIX", "VYX:")
epicsEnvSet("BOARD",  "0")
epicsEnvSet("LANE",   "0")
epicsEnvSet("CAM",    "CAM0")
epicsEnvSet("SER",    "SER0")
epicsEnvSet("XSIZE",  "640")
epicsEnvSet("YSIZE",  "480")
epicsEnvSet("NELEMENTS", "307200")
epicsEnvSet("QSIZE",  "20")
epicsEnvSet("EPICS_DB_INCLUDE_PATH", "$(ADCORE)/db")
epicsEnvSet("EPICS_CA_MAX_ARRAY_BYTES", "10000000")

cd "$(TOP)"
dbLoadDatabase("dbd/vyxCamlinkApp.dbd")
vyxCamlinkApp_registerRecordDeviceDriver(pdbbase)

# The bring-up reads db/defaults_QUOR-I.txt and "FebPllConfig" reads cfg/*.cfg relative to the
# working directory: the module's top holds both.
cd "$(VYXCAMLINK)"

# The simulated card of board 0: what the camera on lane 0 sends.
$(SIM)SetKavelSim($(BOARD), $(LANE), "imageSize", "$(XSIZE)x$(YSIZE)")
$(SIM)SetKavelSim($(BOARD), $(LANE), "bitDepth", "12")
$(SIM)SetKavelSim($(BOARD), $(LANE), "frameRate", "10")

# Bring-up of the board (about 10 s), the camera port, the octet port of its serial line.
kavelDevConfig("KAVEL$(BOARD)", $(BOARD))
vyxCamlinkConfig("$(CAM)", $(BOARD), $(LANE), "Up900", "Base", $(XSIZE), $(YSIZE))
vyxClSerialConfig("$(SER)", $(BOARD), $(LANE), "Up900", "Base")

# Plugins: the image as a waveform for Channel Access clients, and TIFF files.
NDStdArraysConfigure("Image1", 3, 0, "$(CAM)", 0, 0, 0, 0, 0, 1)
$(TIFF)NDFileTIFFConfigure("FileTIFF1", $(QSIZE), 0, "$(CAM)", 0, 0, 0)

dbLoadRecords("$(ADCORE)/db/ADBase.template", "P=$(PREFIX),R=cam1:,PORT=$(CAM),ADDR=0,TIMEOUT=1")
dbLoadRecords("$(VYXCAMLINK)/db/vyxCamlink.template", "P=$(PREFIX),R=cam1:")
dbLoadRecords("$(ADCORE)/db/NDStdArrays.template", "P=$(PREFIX),R=image1:,PORT=Image1,ADDR=0,TIMEOUT=1,NDARRAY_PORT=$(CAM),TYPE=Int16,FTVL=SHORT,NELEMENTS=$(NELEMENTS),ENABLED=1")
$(TIFF)dbLoadRecords("$(ADCORE)/db/NDFileTIFF.template", "P=$(PREFIX),R=TIFF1:,PORT=FileTIFF1,ADDR=0,TIMEOUT=1,NDARRAY_PORT=$(CAM)")

# The module's databases: the card's and the lane's registers, the lane's PLL, the shutter.
dbLoadRecords("$(VYXCAMLINK)/db/kavelBoard.template", "P=$(PREFIX)B$(BOARD):,BOARD=$(BOARD),LANE=0")
dbLoadRecords("$(VYXCAMLINK)/db/kavelLane.template", "P=$(PREFIX)B$(BOARD)L$(LANE):,BOARD=$(BOARD),LANE=$(LANE)")
dbLoadRecords("$(VYXCAMLINK)/db/febPllConfig.template", "P=$(PREFIX)B$(BOARD)L$(LANE):,BOARD=$(BOARD),LANE=$(LANE)")
dbLoadRecords("$(VYXCAMLINK)/db/up900Shutter.template", "P=$(PREFIX),R=cam1:,PORT=$(CAM),ADDR=0,TIMEOUT=1")

# The camera's serial line for Channel Access clients: an output string out, a reply in.
dbLoadRecords("$(ASYN)/db/asynRecord.db", "P=$(PREFIX),R=ser1,PORT=$(SER),ADDR=0,OMAX=80,IMAX=80")

iocInit()

# The bring-up leaves lane 0 discarding with its trigger off: let its images flow.
dbpf("$(PREFIX)B$(BOARD)L$(LANE):Blowoff", "Pass")
dbpf("$(PREFIX)B$(BOARD)L$(LANE):TriggerEnable", "Enable")
