// For the web tests: a GLUT program whose runtime ends after its first
// frame, as a page's runtime that exits does, so that the page's words for
// a program that has stopped can be seen. It clears to white and ends.
#include <GL/glut.h>
#include <emscripten.h>

static void display()
{
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
    emscripten_force_exit(3);
}

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_SINGLE | GLUT_RGB);
    glutInitWindowSize(400, 400);
    glutCreateWindow("Vemra");
    glutDisplayFunc(display);
    glutMainLoop();
    return 0;
}
