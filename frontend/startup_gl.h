// startup_gl.h -- the start-up step that connects the model cache to the bike and track code
#pragma once

// Once the OpenGL context exists (models compile display lists as they load): points the
// bike's and the track's model hooks at the model cache and their shader questions at
// g_use_shaders. Texture hooks are left to the texture cache's own start-up step.
void startup_gl_model_hooks(void);

// Copies the loaded track's ambient lights (g_lighting) to what model drawing puts back after
// a self-lit mesh; run after every track load.
void startup_gl_model_ambients(void);
