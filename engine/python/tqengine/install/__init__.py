"""The install side of the engine: the profile catalog, recipe files and their signatures, the
analysis of a target bottle, the install task that the wizard drives, and the install engine
with its subtasks. `tqengine.api` is the face the application looks classes up on."""
