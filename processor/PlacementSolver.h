#pragma once

class QuentaHub;

// Places every registered instance in stereo and depth and finds frequency
// clashes. Runs with the hub's mutex held.
void solvePositions (QuentaHub& hub);
