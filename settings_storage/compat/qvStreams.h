#pragma once
// Former header name: what it declared now lives in the headers below.

#include "PropertyStream.h"
