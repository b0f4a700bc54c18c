// The skeleton animation built-ins: animations, frames and mixes per track,
// skins and attachments, bones and slots through data structures, bounds,
// name lists of a sprite's skeleton and the explicit skeleton draws.
// RegisterSkeletonFunctions appends them to the built-in table in their
// fixed order.
#pragma once

void RegisterSkeletonFunctions();
