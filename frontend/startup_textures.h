// startup_textures.h -- the start-up step that connects the texture cache to the world and bikes
#pragma once

// Points the terrain's, the track's and the bikes' texture hooks at the texture cache, the
// image cache and the number-plate maker, and the race reset's cache upkeep (new generation,
// bytes in use, purge, model eviction) at the texture and model caches. Run once at start-up,
// before any track or bike loads; the caches themselves need the OpenGL context only when something
// is loaded.
void startup_texture_hooks(void);
