"""The demo reader made slow enough for a kill to land anywhere in a run:
the reader of the kill soak and of the line test."""

READER = {
    "slots": 3,
    "letters": ["E:", "F:", "G:"],
    "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
    "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
            "vid": "0x1234", "pid": "0x5678"},
    "hw_revision": "68 11 41",
    "descriptor_base": "0x0200",
    # A 16 KiB image takes about 50 ms each way: a kill lands anywhere.
    "device_time": {"bytes_per_second": 300000, "command_latency_us": 1000},
}
