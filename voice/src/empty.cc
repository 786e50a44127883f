// The shared library is made of the engine classes in sonvex_core.
