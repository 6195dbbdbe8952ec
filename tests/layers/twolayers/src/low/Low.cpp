/*
 * Answers 41, or with PLANT_UPWARD_CALL calls up into highAnswer().
 */
#ifdef PLANT_UPWARD_CALL
int highAnswer();
int lowAnswer() {
    return highAnswer() - 1;
}
#else
int lowAnswer() {
    return 41;
}
#endif
