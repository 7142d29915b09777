#pragma once
// A lower module reaching up: the layer check must report it.
#include "High/High.h"
