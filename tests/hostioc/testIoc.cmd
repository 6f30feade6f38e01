echo "hostioc test IOC"
epicsEnvSet("HOSTIOC_LABEL", "from env")
hostiocIocShow 3 1.5 "$(HOSTIOC_LABEL)"
var hostiocIocLevel 4
hostiocIocShow 5
hostiocIocAtExit first
hostiocIocAtExit second
