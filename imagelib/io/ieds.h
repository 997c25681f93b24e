#pragma once
// Video graphs: TIEDirectShow and its helpers. The class is declared with
// the view, which draws a graph's video and hears its messages.
#include "imagelib/core/pictorview.h"
