#pragma once

// The socket layer of the private device protocol: plain functions with integer results.

// Counted start-up and clean-up of the socket library. The first SWL_Init starts it, later calls
// only count; SWL_Quit does nothing while the count is 0 and the call that brings it back to 0
// cleans up. Both return 0, or 1 after printing the failure. On Linux the sockets need no
// start-up, so only the count changes.
int SWL_Init();
int SWL_Quit();

// The current start-up count.
unsigned SWL_InitCount();
