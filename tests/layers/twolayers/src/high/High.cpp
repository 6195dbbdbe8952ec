// Adds one to the lower layer's answer: 41 gives 42.
int lowAnswer();
int highAnswer() {
    return lowAnswer() + 1;
}
