#pragma once
// Former header name: what it declared now lives in the headers below.

#include "BinaryText.h"
#include "ClientList.h"
#include "Encryptor.h"
#include "FormComponent.h"
#include "KeyValue.h"
#include "SettingsStore.h"
#include "StorageBackEnd.h"
#include "StorageClient.h"
#include "StorageError.h"
#include "StorageNames.h"
