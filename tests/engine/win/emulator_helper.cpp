// engine_emulator_helper.exe: a process for the engine to find. The Windows tests copy it under an
// emulator's executable name and start it; it does nothing and ends by itself after a minute, so a
// test that dies early leaves nothing running for long.
#include <windows.h>

int wmain() {
  Sleep(60'000);
  return 0;
}
