#pragma once

#include "PluginProcessor.h"
