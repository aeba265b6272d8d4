#pragma once
#include <QString>

// The program folder: the folder of the executable (or the test override of
// Platform::SetAppFolderOverride), as a full path that ends in exactly one "/".
QString GetAppFolder();
