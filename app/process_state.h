// The state a fresh process starts with. The tool runs once per process on
// Windows; the launcher and the scenario tests run it many times in one
// process and start each run from here.
#pragma once

void ResetProcessState();
