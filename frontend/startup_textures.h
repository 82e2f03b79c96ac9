// startup_textures.h -- the start-up step that connects the texture cache to the world and bikes
#pragma once

// Points the terrain's, the track's and the bikes' texture hooks at the texture cache, the
// image cache and the number-plate maker. Run once at start-up, before any track or bike loads;
// the caches themselves need the OpenGL context only when something is loaded.
void startup_texture_hooks(void);
