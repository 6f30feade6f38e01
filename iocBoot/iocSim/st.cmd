# Simulated IOC: startup script.
echo "vyxCamlink simulated IOC"
