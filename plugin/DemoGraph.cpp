#include "DemoGraph.h"

void DemoGraph::initialize (juce::Image* target, const std::atomic<double>* sampleSnapshot)
{
    targetImage = target;
    samples = sampleSnapshot;
    initialised = true;
}
