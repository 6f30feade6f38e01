# Stand-alone IOC on the simulated card: board 0 brought up, a camera port and its serial port
# on lane 0, registers from the shell, the camera asked over its serial line, the reports.
# Run it in a directory that holds db/ and cfg/ (scripts/run-ioc.sh runs it in build/run).
echo "vyxCamlink simulated IOC"

# The simulated card of board 0: what the camera on lane 0 sends.
SetKavelSim(0, 0, "imageSize", "640x480")
SetKavelSim(0, 0, "bitDepth", "12")
SetKavelSim(0, 0, "frameRate", "10")

# Bring-up of board 0: front-end FPGA reload, timing link, db/defaults_QUOR-I.txt (about 10 s).
kavelDevConfig("KAVEL0", 0)

# The camera port on board 0 lane 0, then the octet port of its serial line.
vyxCamlinkConfig("CAM0", 0, 0, "Up900", "Base", 640, 480)
vyxClSerialConfig("SER0", 0, 0, "Up900", "Base")

# A register shown with its type and width, set, shown again; the writable registers dumped.
ShowVyxVar("KAVEL0", "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", 1)
SetVyxVar("KAVEL0", "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", 0x12345678)
ShowVyxVar("KAVEL0", "ClinkDevRoot.ClinkPcie.AxiPcieCore.AxiVersion.ScratchPad", 0)
DumpVyxVars("KAVEL0", "KAVEL0-writable.txt", 1, 0)

# The camera over its serial line: identity and status, trigger mode set, status again.
asynOctetConnect("CAM0SER", "SER0", 0, 2, 80, "")
asynOctetWriteRead("CAM0SER", "ID\r", 80)
asynOctetWriteRead("CAM0SER", "?\r", 80)
asynOctetWrite("CAM0SER", "TM1\r")
asynOctetRead("CAM0SER", 80)
asynOctetWriteRead("CAM0SER", "?\r", 80)

# What is configured.
ShowAllKavel(1)
ShowAllCameras(1)
asynReport(1)
