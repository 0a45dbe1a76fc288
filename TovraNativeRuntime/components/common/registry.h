// The seam through which the component folders fill the dispatch table. Each folder under
// components/ that has a register.cpp defines there
//     void register<Folder>Components(DispatchTable &table);
// (the folder's name with its first letter upper-cased: registerLayoutComponents,
// registerCollectionsComponents ...). The build writes the one function below from the folders
// it finds, so adding a folder edits no shared list. A folder's *_test.cpp files join the one
// test binary test_native_components (its application and core: common/components_test_env_test.cpp).
#pragma once

namespace tovra::native {

class DispatchTable;

// Every folder's rows into DispatchTable::shared(); repeated calls change nothing.
void registerComponentViews();

} // namespace tovra::native
