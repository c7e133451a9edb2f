// A document-start script for the main frame only, on an engine that injects such scripts into every
// frame of a page: the script takes the place of the marker below and runs only where the window is
// the top one.
if (window === window.top) {
/*@corvan-main-frame-script@*/
}
