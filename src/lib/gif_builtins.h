// GIF built-ins: gif_open(width, height [, background]) starts a writer,
// gif_add_surface(gif, surface, delay [, x, y [, quality]]) adds a frame read
// back from a surface (quality 0 maps colours to the fixed cube, 1 to 3 run
// the quantiser with fewer to more samples), gif_save(gif, file) writes the
// file into the save area and gif_save_buffer(gif) leaves it in a new buffer.
#pragma once

// Appends gif_add_surface, gif_save, gif_save_buffer and gif_open.
void RegisterGifFunctions();
