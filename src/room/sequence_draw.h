// Drawing of sequence layer elements: the element's playing sequence
// instance is refreshed, then its track tree is drawn once per view from the
// evaluation nodes - each node's local transform is stacked onto the world
// matrix for its track and children, graphic tracks draw their sprite frame
// tinted by the node's colours and the element's blend, sequence tracks draw
// their nested sequence at the local head they map to, clip-mask tracks draw
// their subject only where their mask drew (stencil), and instance tracks
// draw the game instances they made, and text tracks lay their text out in
// their frame.
// Everything pushed (world matrix, evaluation stack, render states) is
// restored on return. Main thread only.
#pragma once

#include "render/view_state.h"

struct CLayer;
struct CLayerSequenceElement;

void DrawSequenceElement(const ViewBounds& bounds, const CLayer* layer, CLayerSequenceElement* element);
