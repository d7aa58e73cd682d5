# shellcheck shell=bash
# The cases of faults.sh, one a behaviour of the stand-in service (read with
# tests/lib/table.sh):
#
#   def BEHAVIOUR field=value ...
#
#   status   the status of the change to 1024x768
#   modes    the modes that the layer asks for, in order (a change that did
#            not show is taken back)
#   reason   a part of the reason given; empty (default): not checked
#   most     the most seconds the change may take

def accept status=0 modes=1024x768@60.000 most=4
def late status=0 modes=1024x768@60.000 most=4
def lost status=-1 modes='1024x768@60.000 800x600@60.000' reason='did not show' most=12
def refuse status=-1 modes=1024x768@60.000 reason='Fake refusal' most=4
def hang status=-1 modes='1024x768@60.000 800x600@60.000' reason='did not answer' most=30
def vanish status=-1 modes=1024x768@60.000 reason=disconnected most=4
def unplug status=-1 modes='1024x768@60.000 800x600@60.000' reason='went away' most=4
def dark status=-1 modes= reason='no monitor' most=4
def refuse_scale status=-1 modes=1024x768@60.000 reason='Fake refusal of the scale' most=4
