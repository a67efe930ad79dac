#pragma once

#include "tools/common/table.h"
