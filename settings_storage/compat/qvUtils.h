#pragma once
// Former header name: what it declared now lives in the headers below.

#include "BinaryText.h"
#include "FormComponent.h"
#include "StorageError.h"
#include "StorageNames.h"
