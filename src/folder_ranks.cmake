# The rank of each folder under src/, and of the public headers
# (include/quorvane/). A file includes headers of its own folder and of folders
# of a lower rank only, never of its own rank or above: the folders form no
# cycle, and each can be read and tested with only what lies below it. A new
# folder takes a rank here, with the others that need only what it needs.
# The folder_graph test checks every include of src/, include/, tests/,
# tools/, fuzz/ and apps/ against this list (the rules for the folders outside
# src/ are in tests/folder_graph.cmake).
set(qv_folder_ranks
  # The public API: what a host compiles against; it needs nothing of ours.
  "0: quorvane"
  # The base: threads, queues, cells and the settings store; the board's GPIO,
  # serial and camera; the baked-in key data. Each needs only the public API.
  "1: constants runtime platform"
  # Building blocks over the base: sockets and JSON text; image operations;
  # boxes, distances and network sessions.
  "2: net imaging analysis"
  # What the workers share: key material and sealed files (over net's
  # packets); the queue records, queues, run constants and settings.
  "3: crypto pipeline"
  # The detection worker and the drawing: enrolment builds on the cascade,
  # identification on the drawing.
  "4: detection annotation"
  # The embedding worker, and the enrolment of face IDs over the cascade.
  "5: embedding enrolment"
  # The workers no other folder builds on: the cameras, the LED and button,
  # identification, the controller's handler and the servers and senders.
  "6: camera device identification remote services"
  # The wiring: creates the queues and cells and starts every worker.
  "7: startup")
