"""The Tamarack engine: bottles as Wine prefixes, their menus and file types, and the classes
that the application reaches through its engine bridge (see `tqengine.api`)."""
