#pragma once
// Start-up of the picture classes.

// Registers the PNG and GIF picture classes with the framework's picture
// registry (and their chunk classes and clipboard format), units in this
// order: pngpicture, VxGIF, AnimGIF (which takes ".gif" and the "GIF Image"
// clipboard format over from VxGIF). Every program and test that loads pictures by
// file name or decodes PNG calls it once after the platform is up; further
// calls do nothing.
void PicturesStartup();
