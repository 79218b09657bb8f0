// The Memory Stick interface's own firmware: its 32K main code is
// programmed or verified from MsRomCodeFile by its 4K loader, through the
// Windows 98/ME port driver only. The flow orders the interface from its 32K
// code into the loader, transfers the image with up to three attempts and
// orders it back. No counter changes.
#pragma once

// mode 0 programs, 1 verifies. Expects PortDriverHandle open; closes it
// exactly once on every path.
void RunMsIsp(unsigned mode);
