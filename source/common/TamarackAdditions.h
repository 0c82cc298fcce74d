// All platform-class additions of the TamarackAdditions family (text, lists, rich text,
// sheets, file manager, workspace).
#pragma once

#include "NSArray+TamarackAdditions.h"
#include "NSAttributedString+TamarackAdditions.h"
#include "NSFileManager+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"
#include "NSWindow+TamarackAdditions.h"
#include "NSWorkspace+TamarackAdditions.h"
