// The two update commands of the main dialog.
#pragma once

// "WIN9xISP": program the reader (or its Memory Stick firmware).
void IspCommand();

// "WIN9xVER": verify the reader's firmware against the image.
void VerifyCommand();
