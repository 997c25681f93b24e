#pragma once
// Start-up of the picture classes.

// Ignores SIGXFSZ when it has its default action, so that a save past the
// process's file size limit fails with its reason (IgnoreFileSizeSignal);
// then registers the PNG and GIF picture classes with the framework's picture
// registry (and their chunk classes and clipboard format), units in this
// order: pngpicture, VxGIF, AnimGIF (which takes ".gif" and the "GIF Image"
// clipboard format over from VxGIF). Every program and test that loads pictures by
// file name or decodes PNG calls it once after the platform is up; further
// calls do nothing.
void PicturesStartup();
