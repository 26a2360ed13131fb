#include "processor/PlacementSolver.h"

#include "processor/QuentaHub.h"

void solvePositions (QuentaHub& hub)
{
    // Nothing is placed before an instance has published a rulebook.
    if (! hub.rulebookLoaded)
        return;
}
