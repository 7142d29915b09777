#pragma once

#include <QWidget>

#include "Model/Model.h"
