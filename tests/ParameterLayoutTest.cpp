#include "processor/QuentaAudioProcessor.h"

#include <gtest/gtest.h>

TEST (ParameterLayout, HostSeesFortyNineParameters)
{
    QuentaAudioProcessor processor;
    EXPECT_EQ (processor.getParameters().size(), 49);
}
