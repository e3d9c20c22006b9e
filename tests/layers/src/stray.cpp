// A source file in no layer's folder.
