#include "hub/QuentaHub.h"

#include "hub/PlacementSolver.h"

QuentaHub& QuentaHub::instance()
{
    static QuentaHub hub;
    return hub;
}

QuentaHub::InstancePtr QuentaHub::registerInstance (juce::AudioProcessorValueTreeState* parameterTree)
{
    auto record = std::make_shared<Instance>();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        record->id = nextId++;
        instances[record->id] = record;
    }
    record->parameters.store (parameterTree);
    return record;
}

void QuentaHub::removeInstance (const InstancePtr& record)
{
    if (record == nullptr)
        return;

    if (broadcasterId.load() == record->id)
        broadcastActive.store (false);

    const std::lock_guard<std::mutex> lock (mutex);
    record->parameters.store (nullptr);
    instances.erase (record->id);
    solvePositions (*this);
}

void QuentaHub::publishToHub (Instance& record, const std::string& instrumentKey, const RulebookPtr& book, double levelDb)
{
    const std::lock_guard<std::mutex> lock (mutex);
    record.instrumentKey = instrumentKey;
    record.levelDb = levelDb;
    rulebook = book;
    rulebookLoaded = true;
    solvePositions (*this);
}

std::vector<QuentaHub::InstancePtr> QuentaHub::listInstances()
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<InstancePtr> list;
    list.reserve (instances.size());
    for (const auto& entry : instances)
        list.push_back (entry.second);
    return list;
}
