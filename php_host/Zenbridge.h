#pragma once
// Former name of PHPEngine.h, kept for callers that still include it.
#include "PHPEngine.h"
