// The component views name text styles through the renderer's one table.
#pragma once

#include "TovraNativeRuntime/widgets/text_style.h"
